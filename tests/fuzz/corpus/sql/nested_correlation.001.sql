create table t (id integer, k integer);
create table u (id integer, k integer);
insert into t values (1, 1), (2, 5), (3, 7);
insert into u values (1, 5), (2, 6)