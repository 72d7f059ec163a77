start transaction;
truncate table P;
commit;
select * from P