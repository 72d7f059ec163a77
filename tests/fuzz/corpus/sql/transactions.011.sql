start transaction;
create index ix on P (CODE)