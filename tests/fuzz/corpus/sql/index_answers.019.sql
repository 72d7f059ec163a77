create table S (N string(10), M integer);
create table R (N string(10));
insert into S values ('B', 1);
insert into S values ('b', 2);
insert into S values ('A', 3);
insert into S values ('a', 4);
insert into S values ('B', 5);
insert into R values ('B');
insert into R values ('a')