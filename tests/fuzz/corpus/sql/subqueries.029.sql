create table GA (K integer, V integer);
insert into GA values (1, 10), (1, 20), (2, 5);
create table GB (K integer, Y integer);
insert into GB values (1, 100), (2, 200), (3, 300)