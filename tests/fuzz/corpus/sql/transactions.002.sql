start transaction;
truncate P;
select * from P