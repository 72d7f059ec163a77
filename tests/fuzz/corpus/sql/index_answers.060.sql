select 'I' as C, I as V from N where I < '13.5'
union all
select 'S' as C, S as V from N where S < '13.5'
union all
select 'L' as C, L as V from N where L < '13.5'