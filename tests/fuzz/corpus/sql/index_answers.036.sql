delete from A;
insert into A values (1, NULL, 0);
insert into A values (2, 5, 0);
insert into A values (3, 6, 0);
create index BK on B (K)