start transaction;
alter table P add (X integer)