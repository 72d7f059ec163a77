update t set k = 7 where id = 3;
update t set k = 5 where id = 2;
update t set k = 1 where id = 1