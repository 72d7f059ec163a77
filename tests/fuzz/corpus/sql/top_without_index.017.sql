drop index N.NX;
drop index N.NF;
drop index E.EX