start transaction;
drop index P.ux