create table t2 (id integer, k integer);
insert into t2 values (1, 1);
insert into t2 values (2, 5);
insert into t2 values (3, 7);
create table u2 (id integer, k integer);
insert into u2 values (1, 1);
insert into u2 values (5, 1)