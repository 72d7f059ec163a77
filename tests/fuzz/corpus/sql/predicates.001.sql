create table P (ID integer, NAME string(20), N integer, OK logical);
insert into P values (1, 'abc', 5, TRUE);
insert into P values (2, 'ABC', NULL, FALSE);
insert into P values (3, NULL, 7, NULL);
insert into P values (4, 'a%c', 10, TRUE);
insert into P values (5, '电缆', 5, FALSE)