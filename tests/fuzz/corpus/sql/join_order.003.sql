create table A (ID integer, X integer, NAME string(10));
create table B (ID integer, Y integer);
create table C (ID integer, Z integer, NAME string(10));
create index B_ID on B (ID);
insert into A values (1, 10, 'a1');
insert into A values (2, 20, 'a2');
insert into A values (3, 30, 'a3');
insert into A values (4, 40, 'a4');
insert into A values (5, 50, 'a5');
insert into B values (2, 200);
insert into B values (3, 300);
insert into C values (1, 1000, 'c1');
insert into C values (2, 2000, 'c2');
insert into C values (3, 3000, 'c3');
insert into C values (3, 3001, 'c3b');
insert into C values (9, 9000, 'c9')
