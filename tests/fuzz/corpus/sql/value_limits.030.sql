create table V (N largeint);
insert into V values (200);
insert into V values (-1);
insert into V values (5000000000)