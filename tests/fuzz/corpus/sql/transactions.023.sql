start transaction;
insert into Q values (4, 'q4');
update Q set ID = ID + 100;
delete from Q where ID = 102;
commit