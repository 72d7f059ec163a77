create table N (I integer, S smallint, L largeint);
insert into N values (-14, -14, -14);
insert into N values (-13, -13, -13);
insert into N values (-12, -12, -12);
insert into N values (12, 12, 12);
insert into N values (13, 13, 13);
insert into N values (14, 14, 14);
insert into N values (NULL, NULL, NULL);
create table BV (V float);
insert into BV values (-12.5);
insert into BV values (13.25);
insert into BV values (-13);
insert into BV values (NULL);
insert into BV values (1e20);
insert into BV values (-70000)