start transaction;
insert into Q values (4, 'q4');
update Q set ID = ID * 10 where ID < 3;
delete from Q where ID = 3;
select * from Q order by ID