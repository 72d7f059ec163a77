start transaction;
start transaction