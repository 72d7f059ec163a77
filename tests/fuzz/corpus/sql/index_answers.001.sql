create table T (K integer, X integer);
create table U (ID integer, Y integer);
insert into T values (0, 1);
insert into T values (7, 2);
insert into T values (4, 3);
insert into T values (NULL, 4);
insert into T values (4, 5);
insert into U values (4, 10);
insert into U values (6, 20);
insert into U values (NULL, 30);
insert into U values (7, 40)