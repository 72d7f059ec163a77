start transaction;
alter table P rename column CODE to C