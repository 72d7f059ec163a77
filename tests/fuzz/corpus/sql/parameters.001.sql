create table T (ID integer, NAME string(20), PRICE float, MADE date);
insert into T values (1, '电缆', 1.5, '2024-02-29');
insert into T values (2, 'wire', 2.5, '2024-03-01');
insert into T values (NULL, 'spare', NULL, NULL)