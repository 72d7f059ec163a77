create table T1 (ID integer, V integer);
insert into T1 values (1, 10);
insert into T1 values (2, 20);
insert into T1 values (3, 30);
insert into T1 values (4, 40);
create table T2 (ID integer, G integer, W varchar(10));
insert into T2 values (1, 1, 'x');
insert into T2 values (2, 1, 'y');
insert into T2 values (3, 2, 'x');
insert into T2 values (4, 2, 'z');
insert into T2 values (5, 3, 'y')