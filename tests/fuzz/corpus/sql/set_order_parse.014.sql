create table v (b integer, c integer);
insert into v values (1, 5);
insert into v values (2, 3);
insert into v values (1, 4);
insert into v values (3, 9);
create table w (id integer);
insert into w values (1)