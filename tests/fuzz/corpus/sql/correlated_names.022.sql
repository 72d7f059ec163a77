create table a (id integer, x integer);
insert into a values (1, 10);
insert into a values (2, 20);
insert into a values (3, 30);
create table b (id integer, x integer);
insert into b values (1, 10);
insert into b values (2, 20);
create table c (id integer, x integer);
insert into c values (1, 10);
insert into c values (3, 30);
insert into c values (2, 99)