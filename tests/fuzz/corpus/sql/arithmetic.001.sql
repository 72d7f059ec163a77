create table ONE (ID integer);
insert into ONE values (1);
create table A (ID integer, I integer, L largeint, F float, S string(10));
insert into A values (1, 2147483647, 9223372036854775807, 1.5, 'ab');
insert into A values (2, -2147483648, -9223372036854775808, -0.5, '电缆');
insert into A values (3, NULL, NULL, NULL, NULL)