create table D (ID integer, NAME string(10), N integer);
insert into D values (1, 'b', 30);
insert into D values (2, 'B', 10);
insert into D values (3, 'a', 20)