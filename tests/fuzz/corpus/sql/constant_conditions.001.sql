create table T (ID integer, NAME varchar(20), V float);
insert into T values (1, 'a', 1.5);
insert into T values (2, 'b', 2.5);
insert into T values (3, 'c', NULL);
insert into T values (4, 'd', 4);
insert into T values (5, NULL, 5)