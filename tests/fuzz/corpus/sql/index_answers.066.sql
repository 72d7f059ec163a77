create index NI on N (I);
create index NS on N (S desc);
create index NL on N (L)