create table ITEMS (ID integer, NAME string(20));
insert into ITEMS values (1, '电缆');
insert into ITEMS values (2, 'wire')