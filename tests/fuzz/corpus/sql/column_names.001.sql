create table W (ID integer, section string(10), level integer, size integer, value float, first integer);
insert into W (ID, section, level, size, value, first) values (1, 'a', 10, 2, 1.5, 7);
insert into W values (2, 'bb', 20, 3, 2.5, 8);
insert into W values (3, 'a', 30, 4, 3.5, 9)