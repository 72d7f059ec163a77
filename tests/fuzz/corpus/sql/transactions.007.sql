start transaction;
drop table P