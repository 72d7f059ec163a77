start transaction;
commit work;
start transaction;
commit flush;
start transaction;
rollback work;
select * from P