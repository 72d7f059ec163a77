create table t (id integer, k integer);
insert into t values (1, 1);
insert into t values (2, 5);
insert into t values (3, 7);
create table t1 (a integer, b integer);
insert into t1 values (1, 10);
insert into t1 values (2, 30);
insert into t1 values (3, 20);
insert into t1 values (4, 30)