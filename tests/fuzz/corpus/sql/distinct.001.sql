create table T (ID integer, NAME varchar(12), NOTE varchar(200), F float);
insert into T values (1, 'b', 'longzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzone', 1);
insert into T values (2, 'A', NULL, 0);
insert into T values (3, 'a', 'x', -0.0);
insert into T values (4, NULL, 'y', NULL);
insert into T values (5, 'b', 'longzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzone', 1);
insert into T values (6, 'a ', 'x', 2.5);
insert into T values (7, 'A', NULL, 0);
insert into T values (8, NULL, 'x', NULL);
insert into T values (9, 'c', 'longzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzztwo', 2.5);
insert into T values (10, 'a', 'x', 1);
insert into T values (11, 'B', 'X', 0.0);
insert into T values (12, 'b', 'longzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzztwo', -0.0)