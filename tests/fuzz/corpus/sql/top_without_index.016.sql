create index NX on N (X);
create index NF on N (F);
create index EX on E (X)