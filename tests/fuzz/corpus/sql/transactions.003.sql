start transaction;
truncate P;
rollback;
select * from P