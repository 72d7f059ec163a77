create table t (a integer, s varchar(10));
insert into t values (3, 'c');
insert into t values (1, 'a');
insert into t values (5, 'e');
create table u (a integer, s varchar(10));
insert into u values (2, 'b');
insert into u values (3, 'c');
insert into u values (4, 'd')