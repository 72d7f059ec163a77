create table [my parts] ([part no] integer, `select` string(10), `from` integer);
insert into [my parts] values (1, 'a', 10);
insert into [my parts] values (2, 'b', 20)