select 'I' as C, I as V from N where I between -13.5 and -12.5
union all
select 'S' as C, S as V from N where S between -13.5 and -12.5
union all
select 'L' as C, L as V from N where L between -13.5 and -12.5