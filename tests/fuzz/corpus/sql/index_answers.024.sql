create table A (ID integer, K integer, FLAG integer);
create table B (K integer, V integer);
insert into A values (1, NULL, 0);
insert into A values (2, 5, 0);
insert into A values (3, 6, 0);
insert into B values (NULL, 10);
insert into B values (5, 20);
insert into B values (7, 30)