create table T1 (ID integer, V integer);
insert into T1 values (1, 10);
insert into T1 values (2, 20);
insert into T1 values (3, 30);
insert into T1 values (4, 40)