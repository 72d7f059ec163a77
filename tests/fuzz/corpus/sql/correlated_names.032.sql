select b.id, count(*) as n from a join b on a.x >= b.x group by b.id
having exists (select * from c where c.id = b.id and c.x < 50)