create table T (K integer, X integer, Y integer);
create table S (V integer, W varchar(10));
insert into T values (1, 10, 1);
insert into T values (2, 20, 2);
insert into T values (2, 21, 3);
insert into T values (NULL, 30, 4);
insert into T values (3, NULL, 5);
insert into T values (5, 50, 6);
insert into T values (NULL, NULL, 7);
insert into T values (7, 70, 8);
insert into T values (2, 22, 9);
insert into S values (2, 'a');
insert into S values (2, 'b');
insert into S values (7, 'c');
insert into S values (NULL, 'd');
insert into S values (9, 'e')