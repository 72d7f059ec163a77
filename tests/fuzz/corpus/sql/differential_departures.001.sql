create table D (ID integer, N integer, S varchar(10));
insert into D values (1, 5, 'ab'), (2, NULL, NULL), (3, 9, 'b')