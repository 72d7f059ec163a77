create index TK on T (K desc);
create index UID on U (ID desc, Y)