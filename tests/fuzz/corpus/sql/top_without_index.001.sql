insert into N values (1, 5, 1.5, 'e');
insert into N values (2, 3, -0.0, 'C');
insert into N values (3, NULL, 2.5, NULL);
insert into N values (4, 3, 0.0, 'c');
insert into N values (5, 8, NULL, 'h');
insert into N values (6, 1, 1.5, 'a');
insert into N values (7, 3, 0.0, 'B');
insert into N values (8, NULL, -4, 'x');
insert into N values (9, 5, 1.5, 'E');
insert into N values (10, -2, 7, 'z');
insert into N values (11, 3, 2.5, 'b');
insert into N values (12, 9, -0.0, 'i');
delete from N where ID in (2, 6, 9);
insert into N values (13, 3, 1.5, 'd');
insert into N values (14, 5, NULL, 'A');
insert into N values (15, NULL, 0.0, 'y')