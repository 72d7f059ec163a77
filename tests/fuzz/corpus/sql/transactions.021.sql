start transaction;
insert into Q values (4, 'q4'), (5, 'q5');
update Q set CODE = CODE || 'x' where ID > 2;
delete from Q where ID = 1;
rollback