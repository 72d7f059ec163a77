create table DAYS (ID integer, D date, T time, DT datetime);
insert into DAYS values (1, '1899-12-30', '00:00:00', '1899-12-30 00:00:00');
insert into DAYS values (2, '2024-02-29', '23:59:59', '2024-02-29 23:59:59');
insert into DAYS values (3, '1900-02-28', NULL, '1899-12-30 12:00:00')