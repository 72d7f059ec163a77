create table U (NAME varchar(12), N integer);
insert into U select a.NAME, b.ID from T a, T b, T c;
create index U_NAME on U (NAME)