start transaction;
create table U (A integer)