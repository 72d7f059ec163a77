delete from T where ID = 1;
insert into T values (13, 'c', 'y', 3)