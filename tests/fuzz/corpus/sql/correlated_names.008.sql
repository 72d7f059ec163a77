select b, count(*) as n from t1 group by b
having (select count(*) from t1 x where x.b > t1.b) > 0 order by b