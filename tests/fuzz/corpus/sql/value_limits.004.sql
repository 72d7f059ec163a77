create table N (I integer, L largeint, F float);
insert into N values (2147483647, 9223372036854775807, 1e308)